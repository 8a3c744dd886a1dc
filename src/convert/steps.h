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
// Reads CNT.TXT (is it there?); writes CNT.TXT with the defaults when absent.
Status EnsureCntFile(ConvertContext& ctx, DataSet& ds);
// Reads X1.TXT and the soil-name masters; writes N1.txt, N1A.txt and the
// masters' new words (joined to the data set's commit).
Status ConvertX1(ConvertContext& ctx, DataSet& ds);

// Log columns (log_columns.cc)
// Reads X4.TXT and the KonnyuTable; writes N4.txt.
Status ConvertX4(ConvertContext& ctx, DataSet& ds);
// Reads X11.TXT; writes N11.txt.
Status ConvertX11(ConvertContext& ctx, DataSet& ds);
// Reads X3.TXT; writes N3.txt and N3_1.txt.
Status ConvertX3(ConvertContext& ctx, DataSet& ds);
// Reads X12.TXT; writes N12.txt.
Status ConvertX12(ConvertContext& ctx, DataSet& ds);
// Reads X120.TXT; writes G101.txt.
Status ConvertX120(ConvertContext& ctx, DataSet& ds);
// Reads X5.TXT, X5.hed and X5.hd2; writes N5.txt, N5.hed and N5.hd2 (the
// headers move: their inputs go at the commit).
Status ConvertX5(ConvertContext& ctx, DataSet& ds);

// Graphs and tests (graph_files.cc)
// Reads R30, R31, R34, R35, R32 and R33.TXT; writes G30 ... G33.txt, one each.
Status ConvertR30Group(ConvertContext& ctx, DataSet& ds);
// Reads R41.TXT; writes G41.txt, and G41A.txt and G41B.txt when they have lines.
Status ConvertR41(ConvertContext& ctx, DataSet& ds);
// Reads X14.TXT; writes MITUDO.txt.
Status ConvertX14(ConvertContext& ctx, DataSet& ds);
// Reads R72.TXT; writes G72.txt.
Status ConvertR72(ConvertContext& ctx, DataSet& ds);
// Reads R13.TXT; writes N13.txt.
Status ConvertR13(ConvertContext& ctx, DataSet& ds);
// Reads K100.TXT; writes G100.TXT, a byte-for-byte copy.
Status CopyK100(ConvertContext& ctx, DataSet& ds);
// Reads L202.TXT; writes G9033.txt.
Status ConvertL202(ConvertContext& ctx, DataSet& ds);

// Derived data (item_flags.cc, coded_values.cc, series.cc)
// Reads X6.TXT, Vuzure.ini afresh (into ctx.OldPatDir, for the later steps)
// and the item lists L9.txt and L22.txt; writes N6.txt and D40.txt.
Status ConvertX6(ConvertContext& ctx, DataSet& ds);
// Reads X7.TXT; writes N7.txt.
Status ConvertX7(ConvertContext& ctx, DataSet& ds);
// Reads L200.TXT; writes G9053.txt, G9054.txt and G9055.txt.
Status ConvertL200(ConvertContext& ctx, DataSet& ds);
// Reads L201.TXT; writes G9051.txt and G90511.txt.
Status ConvertL201(ConvertContext& ctx, DataSet& ds);

}  // namespace ver4
