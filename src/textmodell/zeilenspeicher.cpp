#include "textmodell/zeilenspeicher.h"
