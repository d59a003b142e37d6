// The widget kit shared by the family's tools: the main window and job
// runner (App), placement, palette and fonts on Qt, form widget factories,
// the scrolling list area, finding rows, the monospaced text box, dialogs
// and the per-user data folder.
#pragma once

#include "quorcore/ui/app.h"
#include "quorcore/ui/appdata.h"
#include "quorcore/ui/dialogs.h"
#include "quorcore/ui/entry.h"
#include "quorcore/ui/findings.h"
#include "quorcore/ui/frame.h"
#include "quorcore/ui/label.h"
#include "quorcore/ui/mono_box.h"
#include "quorcore/ui/place.h"
#include "quorcore/ui/resource.h"
#include "quorcore/ui/scroller.h"
#include "quorcore/ui/style.h"
#include "quorcore/ui/text_block.h"
#include "quorcore/ui/widgets.h"
