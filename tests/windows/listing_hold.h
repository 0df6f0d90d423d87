// Holds a Windows program under Wine in the middle of a listing, so that a
// break typed then lands there whatever the machine's speed.
//
// Under Wine the program lists a large file in a few tens of milliseconds
// and shows the screen only now and then (every 50 ms of its clock, at its
// first scroll once that has passed), between two of Wine's own redraws: no
// count of what the terminal gets is tied to where the listing is. So the
// hold follows the program's main thread (the one that runs the program's
// own code, the process's first) with ptrace, from a wait for a key:
//
//  1. it lets every system call through until the program closes a file of
//     the run's directory, the end of a load; the listing starts then;
//  2. it keeps the program there for twice that 50 ms, so that the
//     listing's first scroll shows, and stops it at its next system call:
//     the show of the first screen of the listing, with the rest to come;
//  3. once the break has been typed (Let), it lets the program go on as far
//     as its break handler: Wine turns the SIGINT into a new thread that
//     runs the program's console handler; the main thread is kept at that
//     thread's start until the thread has ended, so the handler has marked
//     the break before the listing goes on, and then it is let go.
//
// The tracer is a thread of its own: ptrace takes requests only from the
// thread that attached.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class ListingHold {
 public:
  // Takes hold of the main thread of pid, which waits for a key now (ptrace
  // attaches without stopping it); directory: the run's, where the file
  // that is listed lies.
  ListingHold(pid_t pid, std::string directory);
  // Lets the program go wherever it is.
  ~ListingHold();
  ListingHold(const ListingHold&) = delete;
  ListingHold& operator=(const ListingHold&) = delete;

  // The program is stopped in the middle of its listing (step 2).
  bool Held() const { return state_ == Holding; }
  // The break is typed: step 3.
  void Let();
  // Let was done with: the program is let go (or it ended).
  bool Done() const { return state_ == Gone; }
  // What went wrong, or "": the hold could not be taken, or the program did
  // something else than expected; it has been let go then.
  std::string Problem() const;

 private:
  enum State { Following, Holding, Letting, Gone };
  void Follow();
  void Fail(const std::string& what);

  const pid_t pid_;
  const std::string directory_;
  std::atomic<State> state_{Following};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool let_ = false, stop_ = false;
  std::string problem_;
  std::thread tracer_;
};
