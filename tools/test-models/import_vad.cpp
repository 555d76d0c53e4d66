// --kind vad: a voice-activity network in the generator's "vad" layout.
#include "auxiliary_models.h"
#include "model_import.h"
#include "weight_source.h"

namespace korvel::testmodels {
namespace {

const ImportKindRegistration kVad("vad", [](TensorDump&, GgufModelWriter& w) {
    // The layout draws its own random values too; the dump's replace them through the value hook.
    WeightSource unused(0);
    fill_vad_model(w, unused);
});

}  // namespace
}  // namespace korvel::testmodels
