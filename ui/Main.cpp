// Entry point of VELIO Manager: hands JUCE the application factory.
#include "ui/ORVELD_QK3_Application.h"

START_JUCE_APPLICATION (ORVELD_QK3_Application)
