#include "convert/steps.h"

namespace ver4 {

// TODO(issue 4): not written yet.
Status ConvertX4(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertX11(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertX3(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertX12(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertX120(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertX5(ConvertContext&, DataSet&) { return Status::Ok(); }

}  // namespace ver4
