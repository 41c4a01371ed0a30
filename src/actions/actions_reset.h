// The reset of the actions' units (the file copy's buffer, the DDE client)
// and of the layers below.
#pragma once

void ResetActionsLayer();
