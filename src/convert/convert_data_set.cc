#include "convert/convert_data_set.h"

#include "convert/steps.h"

namespace ver4 {

namespace {

using Step = Status (*)(ConvertContext&, DataSet&);

// The older release expects them in this order; no step reads what an
// earlier one wrote.
constexpr Step kSteps[] = {
    EnsureCntFile, ConvertX1,       ConvertX4,   ConvertX11, ConvertX3,   ConvertX12, ConvertX120,
    ConvertX5,     ConvertR30Group, ConvertR41,  ConvertX14, ConvertR72,  ConvertR13, ConvertX6,
    ConvertX7,     ConvertL200,     ConvertL201, CopyK100,   ConvertL202,
};
static_assert(std::size(kSteps) == 19);

}  // namespace

Status ConvertDataSet(ConvertContext& ctx, DataSet& ds) {
  for (Step step : kSteps) {
    Status s = step(ctx, ds);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace ver4
