#include "align/read_input.hpp"

#include <string>
#include <utility>

#include "align/run_status.hpp"

namespace {

// A reader that stopped on a malformed record or a damaged stream stops the
// run's intake.
bool reader_failed(run_status_t& status, const fast& reader) {
  if (reader.status != fast::MALFORMED && reader.status != fast::READ_ERROR) return false;
  status.stop_intake(run_failure::damaged_input, reader.failure_message());
  return true;
}

// Mate 1 without a mate 2: the files differ in length, or an interleaved file
// has an odd number of records (unpaired is then its last one, record number).
void unequal(const pike_params_t* params, const fast_t* unpaired, uint64_t number) {
  if (!params->interleaved) {
    params->status->stop_intake(run_failure::mates_unequal, "ERROR: files not the same length ... ");
    return;
  }
  params->status->stop_intake(run_failure::mates_unequal,
                              "ERROR: interleaved file " + params->reader1->filename +
                                  " ends with an unpaired record " + std::to_string(number) + " (" +
                                  (unpaired ? unpaired->name : std::string()) + ")");
}

void out_of_step(const pike_params_t* params, const fast_t& mate1, uint64_t n1, const fast& reader2,
                 const fast_t& mate2, uint64_t n2) {
  params->status->stop_intake(run_failure::mates_out_of_step,
                              "ERROR: mates out of step: record " + std::to_string(n1) + " of " +
                                  params->reader1->filename + " is " + mate1.name + ", record " +
                                  std::to_string(n2) + " of " + reader2.filename + " is " + mate2.name);
}

}  // namespace

bool mate_names_agree(const fast_t& mate1, const fast_t& mate2) { return mate1.name == mate2.name; }

bool take_next_read(pike_params_t* params, fast_t& mate1, fast_t& mate2) {
  // Swapped, not moved, and read in place: the slots keep their buffers.
  if (held_reads_t* held = params->held; held && held->next < held->mate1.size()) {
    const size_t i = held->next++;
    std::swap(mate1, held->mate1[i]);
    if (params->paired) std::swap(mate2, held->mate2[i]);
    return true;
  }
  run_status_t& status = *params->status;
  if (status.intake_stopped()) return false;
  fast& reader1 = *params->reader1;
  while (reader1.status >= 0) {
    reader1.get_next_record(mate1);
    if (reader_failed(status, reader1)) return false;
    if (!params->paired) {
      if (mate1.seq.empty()) continue;
      return true;
    }
    fast& reader2 = params->interleaved ? reader1 : *params->reader2;
    if (mate1.seq.empty()) {
      // The first file is done: the second must be done too.
      if (!params->interleaved && reader2.status >= 0 && !reader2.get_next_record().seq.empty())
        unequal(params, nullptr, 0);
      reader_failed(status, reader2);
      return false;
    }
    const uint64_t n1 = reader1.records_read();
    if (reader2.status >= 0)
      reader2.get_next_record(mate2);
    else
      mate2.seq.clear();
    if (reader_failed(status, reader2)) return false;
    if (mate2.seq.empty()) {
      unequal(params, &mate1, n1);
      return false;
    }
    if (!mate_names_agree(mate1, mate2)) {
      out_of_step(params, mate1, n1, reader2, mate2, reader2.records_read());
      return false;
    }
    return true;
  }
  return false;
}
