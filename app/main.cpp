// Program entry: the application object does everything else.
#include "app/CMorvexApp.h"

wxIMPLEMENT_APP(CMorvexApp);
