#include "gui/tuning_numbers_dialog.h"
