#include "gui/tuner_dialog.h"
