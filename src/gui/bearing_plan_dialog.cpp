#include "gui/bearing_plan_dialog.h"
