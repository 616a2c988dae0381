/*
 * Carries time-stretcher settings from the document object into atomics that live outside it.
 * After a read, onReadComplete lets the base finish and then copies the six published fields;
 * later changes come one at a time through the apply methods, which write the atomic first and
 * then pass the value to the base. An apply with an empty body skips both steps.
 */
#include "engine/model/engine_configuration/TarsolaSettings.h"

#include "engine/model/engine_configuration/EngineSettings.h"

namespace zrv::engine_configuration {

namespace {

// Converts to the setting's own type. Relaxed order makes each store atomic by itself but orders
// nothing between settings: a reader may see a new fade with an old onset extension.
template <typename T, typename U>
void publish(std::atomic<T>& setting, U value)
{
    setting.store(static_cast<T>(value), std::memory_order_relaxed);
}

} // namespace

// Leaving out the base call is what keeps the field at its read value.
void TarsolaSettings::applyStepMs(double) {}

void TarsolaSettings::applyOnsetExtendMs(double value)
{
    publish(settings::tarsolaOnsetExtendMs, value);
    TarsolaSettingsBase::applyOnsetExtendMs(value);
}

void TarsolaSettings::applyFadeMs(double value)
{
    publish(settings::tarsolaFadeMs, value);
    TarsolaSettingsBase::applyFadeMs(value);
}

void TarsolaSettings::applyOnsetLookaheadOffsetMs(double) {}

void TarsolaSettings::applySoloSubband(int32_t value)
{
    publish(settings::tarsolaSoloSubband, value);
    TarsolaSettingsBase::applySoloSubband(value);
}

void TarsolaSettings::applyUhdFilterlen(double value)
{
    publish(settings::tarsolaUhdFilterlen, value);
    TarsolaSettingsBase::applyUhdFilterlen(value);
}

void TarsolaSettings::applyUhdRelease(double) {}

void TarsolaSettings::applyUhdTransientBoost(double) {}

void TarsolaSettings::applyUhdWeight(double) {}

void TarsolaSettings::applyUhdEnableAmplifier(bool value)
{
    publish(settings::tarsolaUhdEnableAmplifier, value);
    TarsolaSettingsBase::applyUhdEnableAmplifier(value);
}

void TarsolaSettings::applyUhdFadeTime(int32_t value)
{
    publish(settings::tarsolaUhdFadeTime, value);
    TarsolaSettingsBase::applyUhdFadeTime(value);
}

void TarsolaSettings::onReadComplete(ostrel::core::ReadOptions* options)
{
    // The base goes first, so the getters below return the fields as its hook leaves them.
    TarsolaSettingsBase::onReadComplete(options);
    publish(settings::tarsolaOnsetExtendMs, getOnsetExtendMs());
    publish(settings::tarsolaFadeMs, getFadeMs());
    publish(settings::tarsolaSoloSubband, getSoloSubband());
    publish(settings::tarsolaUhdFilterlen, getUhdFilterlen());
    publish(settings::tarsolaUhdEnableAmplifier, getUhdEnableAmplifier());
    publish(settings::tarsolaUhdFadeTime, getUhdFadeTime());
}

} // namespace zrv::engine_configuration
