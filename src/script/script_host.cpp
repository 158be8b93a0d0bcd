#include "script/script_host.h"
