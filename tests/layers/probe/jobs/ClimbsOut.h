// a relative path is no way round
#include "../app/CDbConfigDlg.h"
