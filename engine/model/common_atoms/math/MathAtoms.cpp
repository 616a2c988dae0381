// The engine classes of the math and logic atoms: each names its
// processor's function-static creator; the comparison and the domain
// converter post their settings.
#include "engine/model/common_atoms/math/AbsAtom.h"
#include "engine/model/common_atoms/math/AddAtom.h"
#include "engine/model/common_atoms/math/AndAtom.h"
#include "engine/model/common_atoms/math/CompareAtom.h"
#include "engine/model/common_atoms/math/DivideAtom.h"
#include "engine/model/common_atoms/math/DomainConverterAtom.h"
#include "engine/model/common_atoms/math/ExponentialAtom.h"
#include "engine/model/common_atoms/math/LimitRangeAtom.h"
#include "engine/model/common_atoms/math/LogarithmAtom.h"
#include "engine/model/common_atoms/math/MaxAtom.h"
#include "engine/model/common_atoms/math/MinAtom.h"
#include "engine/model/common_atoms/math/MultiplyAddAtom.h"
#include "engine/model/common_atoms/math/MultiplyAtom.h"
#include "engine/model/common_atoms/math/NotAtom.h"
#include "engine/model/common_atoms/math/OrAtom.h"
#include "engine/model/common_atoms/math/ReciprocalAtom.h"
#include "engine/model/common_atoms/math/SelectAtom.h"
#include "engine/model/common_atoms/math/SineAtom.h"
#include "engine/model/common_atoms/math/SubtractAtom.h"
#include "engine/model/common_atoms/math/TanhAtom.h"
#include "engine/model/common_atoms/math/XorAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/math/LogicAtomProcessors.h"
#include "engine/model/common_atoms/math/MathAtomProcessors.h"

#include "engine/graph/Arguments.h"

#include "zorva_common_atoms/Comparison.h"
#include "zorva_core/NumericDomain.h"

namespace zrv::common_atoms {

namespace {

// Maps a null domain to the id of linear. The messages and the value getters below go through this
// one function, so an unset domain gives the same id by either route.
int32_t domainId(const ::zrv::core::NumericDomain* value) noexcept
{
    return value != nullptr ? value->getValueId() : ::zrv::core::NumericDomain::linear()->getValueId();
}

} // namespace

// ---- arithmetic and logic

#define VANTOR_NAMES_PROCESSOR(Atom, Processor)                                                                        \
    engine::ProcessorCreatorSingletonBase* Atom::getProcessorCreator() const { return creatorOf<Processor>(); }

// Each line expands to the definition of the atom's getProcessorCreator, the override its class
// declares, so it ends without a semicolon. The pairing of an atom with its processor is made only
// here: a new math atom needs its header included above and one line in this list.
VANTOR_NAMES_PROCESSOR(AddAtom, AddProcessor)
VANTOR_NAMES_PROCESSOR(SubtractAtom, SubtractProcessor)
VANTOR_NAMES_PROCESSOR(MultiplyAtom, MultiplyProcessor)
VANTOR_NAMES_PROCESSOR(DivideAtom, DivideAtomProcessor)
VANTOR_NAMES_PROCESSOR(MinAtom, MinProcessor)
VANTOR_NAMES_PROCESSOR(MaxAtom, MaxProcessor)
VANTOR_NAMES_PROCESSOR(CompareAtom, CompareProcessor)
VANTOR_NAMES_PROCESSOR(AndAtom, AndAtomProcessor)
VANTOR_NAMES_PROCESSOR(OrAtom, OrAtomProcessor)
VANTOR_NAMES_PROCESSOR(XorAtom, XorAtomProcessor)
VANTOR_NAMES_PROCESSOR(AbsAtom, AbsProcessor)
VANTOR_NAMES_PROCESSOR(ReciprocalAtom, ReciprocalProcessor)
VANTOR_NAMES_PROCESSOR(ExponentialAtom, ExponentialProcessor)
VANTOR_NAMES_PROCESSOR(LogarithmAtom, LogarithmProcessor)
VANTOR_NAMES_PROCESSOR(SineAtom, SineProcessor)
VANTOR_NAMES_PROCESSOR(TanhAtom, TanhProcessor)
VANTOR_NAMES_PROCESSOR(LimitRangeAtom, LimitRangeProcessor)
VANTOR_NAMES_PROCESSOR(MultiplyAddAtom, MultiplyAddProcessor)
VANTOR_NAMES_PROCESSOR(DomainConverterAtom, DomainConverterAtomProcessor)
VANTOR_NAMES_PROCESSOR(NotAtom, NotAtomProcessor)
VANTOR_NAMES_PROCESSOR(SelectAtom, SelectAtomProcessor)

#undef VANTOR_NAMES_PROCESSOR

// ---- the comparison

void CompareAtom::applyComparison(Comparison* value)
{
    // The base call has to come first: the message below is built from comparisonValue(), which
    // asks getComparison() and not the parameter. In the reverse order the id sent would be the
    // one of the comparison held before.
    CompareAtomBase::applyComparison(value);
    // The id travels as a plain integer, so the audio thread needs no access to the Comparison
    // object. Clearing the comparison still sends a message, with the id of equal (0), which takes
    // the processor off its previous predicate.
    sendMessageToNode(compare_messages::kComparisonMessage, engine::Arguments::makeInt(comparisonValue()));
}

// A null comparison reads as equal, the same fallback the processor has at construction.
int32_t CompareAtom::comparisonValue() const noexcept
{
    const Comparison* value = getComparison();
    return value != nullptr ? value->getValueId() : Comparison::equal()->getValueId();
}

// ---- the domain converter

void DomainConverterAtom::applySourceDomain(::zrv::core::NumericDomain* value)
{
    DomainConverterAtomBase::applySourceDomain(value);
    // Unlike the comparison, the id is taken from the parameter, so it does not depend on what the
    // base call stored.
    sendMessageToNode(domain_converter_messages::kSourceDomainMessage, engine::Arguments::makeInt(domainId(value)));
}

void DomainConverterAtom::applyDestinationDomain(::zrv::core::NumericDomain* value)
{
    DomainConverterAtomBase::applyDestinationDomain(value);
    // Source and destination are separate messages. When both change, the processor holds the new
    // source with the old destination until it has handled the second one.
    sendMessageToNode(domain_converter_messages::kDestinationDomainMessage,
                      engine::Arguments::makeInt(domainId(value)));
}

// Applies the null fallback to the stored domain, so callers get a usable id even before a domain
// is set.
int32_t DomainConverterAtom::sourceDomainValue() const noexcept { return domainId(getSourceDomain()); }

int32_t DomainConverterAtom::destinationDomainValue() const noexcept { return domainId(getDestinationDomain()); }

} // namespace zrv::common_atoms
