#include "actions/actions_reset.h"

#include "actions/file_copy.h"
#include "actions/progman_groups.h"
#include "ui/display.h"

void ResetActionsLayer() {
  ResetUiLayer();
  CopyBuffer = CopyBufferState{};
  ResetDdeClient();
}
