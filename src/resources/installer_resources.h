// The installer's own resources, compiled from installer.rc.
#pragma once

#include "platform/resources/resource.h"

extern const ResourceTable kInstallerResources;
