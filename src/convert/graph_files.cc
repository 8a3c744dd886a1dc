#include "convert/steps.h"

namespace ver4 {

// TODO(issue 4): not written yet.
Status ConvertR30Group(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertR41(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertX14(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertR72(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertR13(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status CopyK100(ConvertContext&, DataSet&) { return Status::Ok(); }

// TODO(issue 4): not written yet.
Status ConvertL202(ConvertContext&, DataSet&) { return Status::Ok(); }

}  // namespace ver4
