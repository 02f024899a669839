#include "tuning_engine/tuner_target.h"
