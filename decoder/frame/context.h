// The one decoder context: every library function takes it first. Each
// subsystem keeps its state in a record of its own header, embedded here.
#pragma once

#include "frame/active.h"
#include "frame/result.h"
#include "frame/search_state.h"
#include "frame/settings.h"
#include "frame/toolbox_state.h"
#include "frame/verifier.h"
#include "datamatrix/dm_state.h"
#include "format/format_state.h"
#include "linear/linear_state.h"
#include "frame/matrix_state.h"
#include "qr/qr_state.h"
#include "stacked/stacked_state.h"
#include "aztec/aztec_state.h"
#include "databar/lowres_state.h"
#include "databar/twoline_state.h"
#include "aztec/maxi_state.h"
#include "cellgrid/grid_state.h"
#include "databar/postal.h"
#include "cellgrid/dotcode_state.h"
#include "verify/analysis_state.h"
#include "hanxin/hanxin_state.h"

struct DecoderContext {
    DecoderSettings settings;
    DecodeResult result;
    TuningValues tuning; // 540-548 and 54, beside the result
    ActiveSettings active;
    TimeBudget time;
    ResultBuffers buffers;
    SearchState search;
    ToolboxState toolbox;
    LinearState linear;
    MatrixState matrix;
    QrState qr;
    StackedState stacked;
    AztecState aztec;
    DataMatrixState dm;
    FormatState format;
    VerifierBuffers verifier;
    VerifyReport report;
    LowResState lowRes;
    TwoLineState twoLine;
    MaxiState maxi;
    CellGridState cellGrid;
    PostalState postal;
    DotCodeState dotcode;
    AnalysisState analysis;
    HanXinState hanXin;
};
