// libProject2: the guest card description, forwarded to the simulated device.
#include "Project2.h"

#include "encoder-sim/EncoderDevice.h"

extern "C" {

PROJECT2_API int PROJECT2_CALL ReadCardData(char* text)
{
    return encodersim::ReadCardData(text);
}

} // extern "C"
