// The trainer's checkpoints: the float parameters (offset rows included) and, for a run that is to be
// resumed, everything else it needs to continue exactly: Adam's state, how far the run has come, where
// its data stream stands, its fitted sigmoid scale, its settings and the figures of its epochs.
//
// Layout, little-endian: magic, version, parameter count, the parameters as float32; version 2 then a
// byte saying whether the training state follows, and the state (see checkpoint.cpp). Version 1 files
// hold the parameters alone and still read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/trainer/batch_trainer.h"
#include "tools/trainer/chunk_stream.h"
#include "tools/trainer/model.h"

namespace Trainer {

// The figures of one finished epoch.
struct EpochRecord {
    std::uint64_t positions = 0; // trained by the end of the epoch
    double train_loss = 0, score_loss = 0, result_loss = 0;
    bool quantised = false;
    int dead_hidden1 = 0, dead_hidden2 = 0;
};

struct TrainingState {
    OptimiserState optimiser;
    std::uint64_t positions = 0; // trained so far
    StreamCursor cursor;
    float sigmoid_scale = 0;
    int threads = 0;
    std::string settings; // the run's settings, as the trainer prints them
    std::vector<EpochRecord> epochs;
};

// Written under a temporary name and renamed, so that a stop while writing keeps the previous file.
bool write_checkpoint(const std::string& path, const FloatNetwork& net, std::string& error);
bool write_checkpoint(const std::string& path, const FloatNetwork& net, const TrainingState& state,
                      std::string& error);

// `state`, when given, is filled if the file holds one; `has_state` tells whether it did.
bool read_checkpoint(const std::string& path, FloatNetwork& net, std::string& error);
bool read_checkpoint(const std::string& path, FloatNetwork& net, TrainingState* state, bool& has_state,
                     std::string& error);

// Reads a checkpoint, or a network file (dequantised), whichever the file is.
bool read_any_network(const std::string& path, FloatNetwork& net, std::string& error);

} // namespace Trainer
