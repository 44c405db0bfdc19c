// Symbol preparation and address annotation.
#include "tool/vistrak.h"

