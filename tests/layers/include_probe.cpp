// Compiled once per layer with one header of another layer: the build of the probe shows whether
// the layer sees that header. PROBE_HEADER names the header.
#include PROBE_HEADER

int layerProbe()
{
    return 0;
}
