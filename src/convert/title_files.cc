#include "convert/title_files.h"

namespace ver4 {

// TODO(issue 3): not written yet.
Status LoadTitleTable(DataSet&, TitleTable*) { return Status::Ok(); }
Status WriteTitleFiles(DataSet&, const TitleTable&) { return Status::Ok(); }

}  // namespace ver4
