// The conversion steps of a data set, in the order ConvertDataSet runs them.
// Each reads its own inputs from the data set and writes its own outputs
// through it; a missing or empty input skips the step without a word. A step
// that cannot read an input with content, or cannot write an output, returns
// the error and the data set fails as a whole.
#pragma once

#include "convert/context.h"
#include "convert/data_set.h"

namespace ver4 {

// CNT.TXT, N1.txt, N1A.txt (layer_file.cc)
Status EnsureCntFile(ConvertContext& ctx, DataSet& ds);
Status ConvertX1(ConvertContext& ctx, DataSet& ds);

// Log columns (log_columns.cc)
Status ConvertX4(ConvertContext& ctx, DataSet& ds);
Status ConvertX11(ConvertContext& ctx, DataSet& ds);
Status ConvertX3(ConvertContext& ctx, DataSet& ds);
Status ConvertX12(ConvertContext& ctx, DataSet& ds);
Status ConvertX120(ConvertContext& ctx, DataSet& ds);
Status ConvertX5(ConvertContext& ctx, DataSet& ds);

// Graphs and tests (graph_files.cc)
Status ConvertR30Group(ConvertContext& ctx, DataSet& ds);
Status ConvertR41(ConvertContext& ctx, DataSet& ds);
Status ConvertX14(ConvertContext& ctx, DataSet& ds);
Status ConvertR72(ConvertContext& ctx, DataSet& ds);
Status ConvertR13(ConvertContext& ctx, DataSet& ds);
Status CopyK100(ConvertContext& ctx, DataSet& ds);
Status ConvertL202(ConvertContext& ctx, DataSet& ds);

// Derived data (item_flags.cc, coded_values.cc, series.cc)
Status ConvertX6(ConvertContext& ctx, DataSet& ds);
Status ConvertX7(ConvertContext& ctx, DataSet& ds);
Status ConvertL200(ConvertContext& ctx, DataSet& ds);
Status ConvertL201(ConvertContext& ctx, DataSet& ds);

}  // namespace ver4
