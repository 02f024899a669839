#include "audio_capture/pitch_detector.h"
