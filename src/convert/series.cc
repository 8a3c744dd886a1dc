#include "convert/steps.h"

namespace ver4 {

// TODO(issue 4): not written yet.
Status ConvertL200(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertL201(ConvertContext&, DataSet&) { return Status::Ok(); }

}  // namespace ver4
