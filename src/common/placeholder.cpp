#include "common/int_math.h"
