#include "audio_capture/tuner_listener.h"
