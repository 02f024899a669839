#include "tuning_engine/tuning_numbers.h"
