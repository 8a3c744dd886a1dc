// The conversion of one data set directory: every step in its fixed order.
#pragma once

#include "convert/context.h"
#include "convert/data_set.h"

namespace ver4 {

// Runs the nineteen steps on the data set, in order, each skipped when its
// input is missing or empty. Stops at the first step that fails and returns
// its error; the caller then abandons the data set.
Status ConvertDataSet(ConvertContext& ctx, DataSet& ds);

}  // namespace ver4
