#include "app/tuner_command.h"
