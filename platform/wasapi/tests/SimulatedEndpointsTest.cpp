#include "platform/wasapi/SimulatedEndpoints.h"
