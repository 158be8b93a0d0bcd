#include "pos/pos_terminal.h"
