#include "convert/steps.h"

namespace ver4 {

// TODO(issue 4): not written yet.
Status ConvertX6(ConvertContext&, DataSet&) { return Status::Ok(); }

}  // namespace ver4
