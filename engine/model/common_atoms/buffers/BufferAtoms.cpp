// The engine classes of the buffer writer and reader atoms.
#include "engine/model/common_atoms/buffers/BufferReaderAtom.h"
#include "engine/model/common_atoms/buffers/BufferWriterAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/buffers/BufferAtomProcessors.h"

#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/ChannelCount.h"

#include <algorithm>
#include <cmath>

namespace zrv::common_atoms {

int32_t BufferWriterAtom::ringChannels() const
{
    const ::zrv::core::ChannelCount* count = getChannelCount();
    // With oversample a frame holds four samples per channel, so the eight floats of octa are two
    // channels; any other count gives one.
    if (getOversample())
        return count == ::zrv::core::ChannelCount::octa() ? 2 : 1;
    return count == nullptr || count == ::zrv::core::ChannelCount::stereo() ||
                   count == ::zrv::core::ChannelCount::parent()
               ? 2
               : 1;
}

base::core::SmartPtr<SharedAudioBuffer> BufferWriterAtom::bufferForVoice(int32_t voice)
{
    if (voice < 0)
        return nullptr;
    // The index is the voice, so gaps are filled: asking for voice 3 first makes rings 0 to 3.
    // Writer and readers of a voice get the same ring, whoever asks first. Length, rate and
    // channels are taken when a ring is made, and later calls return it as it is.
    while (mBuffers.size() <= static_cast<size_t>(voice)) {
        const double rate = std::round(engine::currentEngineSampleRate()) * samplesPerFrame();
        mBuffers.push_back(SharedAudioBuffer::create(getBufferLength(), rate, ringChannels()));
    }
    return mBuffers[static_cast<size_t>(voice)];
}

engine::ProcessorCreatorSingletonBase* BufferWriterAtom::getProcessorCreator() const
{
    return creatorOf<BufferWriterAtomProcessor>();
}

void BufferReaderAtom::setBuffer(::zrv::common_atoms::BufferWriterAtom* target)
{
    if (target != getBuffer())
        BufferReaderAtomBase::setBuffer(target);
    // Without a node there is nobody to tell: a processor built later takes its ring from
    // getBuffer in its constructor.
    if (!getNode())
        return;
    // Takes the largest count, because a processor whose voice lies beyond the pack ignores the
    // message and keeps its old ring.
    const int32_t voices = std::max({getPolyphony(), getCachedVoiceCount(), 1});
    std::vector<base::core::SmartPtr<SharedAudioBuffer>> buffers(static_cast<size_t>(voices));
    // Without a target the entries stay null, which makes the processors give up their rings and
    // stop.
    if (target != nullptr)
        for (int32_t v = 0; v < voices; ++v)
            buffers[static_cast<size_t>(v)] = target->bufferForVoice(v);
    sendMessageToNode(kBufferMessage, std::make_unique<SharedBufferSetArguments>(std::move(buffers)));
}

engine::ProcessorCreatorSingletonBase* BufferReaderAtom::getProcessorCreator() const
{
    return creatorOf<BufferReaderAtomProcessor>();
}

} // namespace zrv::common_atoms
