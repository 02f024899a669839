#include "tuning_engine/bearing_plan.h"
