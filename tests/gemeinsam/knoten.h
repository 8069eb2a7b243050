// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Linux only: what a save must keep of a node besides its bytes (which file
// it is, its kind, names, owner, mode, extended attributes), and ACLs in
// the kernel's own form.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>

inline constexpr uid_t NOBODY = 65534;

// An ACL as system.posix_acl_access or _default holds it: the owner, the
// user nobody and the mask with `nobodyRechte`, the group and others with
// `andere` (4 read, 2 write, 1 enter).
inline QByteArray aclMitNobody(std::uint16_t nobodyRechte = 6, std::uint16_t andere = 4)
{
    QByteArray acl;
    const auto zahl = [&](auto wert) { acl.append(reinterpret_cast<const char*>(&wert), sizeof wert); };
    const auto eintrag = [&](std::uint16_t art, std::uint16_t rechte, std::uint32_t id) {
        zahl(art);
        zahl(rechte);
        zahl(id);
    };
    zahl(std::uint32_t{2});
    eintrag(0x01, 6, UINT32_MAX);            // the owner
    eintrag(0x02, nobodyRechte, NOBODY);     // a named user
    eintrag(0x04, andere, UINT32_MAX);       // the group
    eintrag(0x10, nobodyRechte, UINT32_MAX); // the mask
    eintrag(0x20, andere, UINT32_MAX);       // others
    return acl;
}

struct Kennung {
    dev_t geraet = 0;
    ino_t inode = 0;
    mode_t art = 0;   // S_IFREG, S_IFIFO, …
    dev_t nummer = 0; // of a device
    nlink_t namen = 0;
    uid_t besitzer = 0;
    gid_t gruppe = 0;
    mode_t rechte = 0;
    std::map<QByteArray, QByteArray> attribute;
};

// What `pfad` names, a link followed.
inline Kennung kennung(const QString& pfad)
{
    const QByteArray p = QFile::encodeName(pfad);
    Kennung k;
    struct stat s {};
    if (::stat(p.constData(), &s) != 0)
        return k;
    k = {s.st_dev, s.st_ino, static_cast<mode_t>(s.st_mode & S_IFMT), s.st_rdev, s.st_nlink,
         s.st_uid, s.st_gid, static_cast<mode_t>(s.st_mode & 07777),  {}};
    std::vector<char> namen(std::size_t{64} * 1024);
    const ssize_t n = ::listxattr(p.constData(), namen.data(), namen.size());
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(namen.data() + i)) + 1) {
        std::vector<char> wert(std::size_t{64} * 1024);
        const ssize_t m = ::getxattr(p.constData(), namen.data() + i, wert.data(), wert.size());
        k.attribute[QByteArray(namen.data() + i)] = QByteArray(wert.data(), m > 0 ? m : 0);
    }
    return k;
}
