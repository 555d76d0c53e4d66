#include "Services/AppError.h"

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

QString AppError::errorDescription() const {
    return L10n::display(ModelDisplayPrivacy::userFacing(text_));
}
