#include "core/recording/blt_lib.h"
