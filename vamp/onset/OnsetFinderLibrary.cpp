// The library's one export: the Vamp descriptor of OnsetFinder. The adapter
// is built when the library loads and makes a new OnsetFinder at the host's
// input rate for every instantiation.
#include "vamp/onset/OnsetFinder.h"

#include <vamp-sdk/PluginAdapter.h>
#include <vamp/vamp.h>

namespace {

Vamp::PluginAdapter<vamp::onset::OnsetFinder> onsetFinderAdapter;

} // namespace

extern "C" const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int version, unsigned int index)
{
    if (version < 1 || index != 0)
        return nullptr;
    return onsetFinderAdapter.getDescriptor();
}
