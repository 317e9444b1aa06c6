#include "shell/main_thread.h"

#include <glib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace shell {
namespace {

enum class TaskState { queued, running, done, dropped };

struct Task {
  std::function<void()> work;
  TaskState state = TaskState::queued;
};

struct Dispatch {
  std::mutex mutex;
  std::condition_variable settled;  // a task left the queued/running states
  bool accepting = false;
  std::thread::id main_thread;
  std::list<std::shared_ptr<Task>> queued;
};

Dispatch& dispatch() {
  // Never destroyed: worker threads may still call in while the process ends.
  static Dispatch* instance = new Dispatch;
  return *instance;
}

void run_guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo: uncaught exception on the main thread: %s\n", e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "kelvo: uncaught exception on the main thread\n");
    std::abort();
  }
}

gboolean run_task(gpointer data) {
  auto task = *static_cast<std::shared_ptr<Task>*>(data);
  Dispatch& d = dispatch();
  {
    std::lock_guard lock(d.mutex);
    if (task->state != TaskState::queued) return G_SOURCE_REMOVE;
    task->state = TaskState::running;
    d.queued.remove(task);
  }
  run_guarded(task->work);
  {
    std::lock_guard lock(d.mutex);
    task->state = TaskState::done;
    task->work = nullptr;
  }
  d.settled.notify_all();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::shared_ptr<Task>*>(data); }

// Queues the task under the dispatch lock; null when the loop does not accept work.
std::shared_ptr<Task> enqueue(std::function<void()> work) {
  Dispatch& d = dispatch();
  auto task = std::make_shared<Task>();
  task->work = std::move(work);
  std::lock_guard lock(d.mutex);
  if (!d.accepting) return nullptr;
  d.queued.push_back(task);
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::shared_ptr<Task>(task), free_task);
  return task;
}

}  // namespace

bool on_main_thread() {
  Dispatch& d = dispatch();
  std::lock_guard lock(d.mutex);
  return d.accepting && d.main_thread == std::this_thread::get_id();
}

bool run_on_main(std::function<void()> task) {
  if (on_main_thread()) {
    run_guarded(task);
    return true;
  }
  std::shared_ptr<Task> queued = enqueue(std::move(task));
  if (!queued) return false;
  Dispatch& d = dispatch();
  std::unique_lock lock(d.mutex);
  d.settled.wait(lock, [&] {
    return queued->state == TaskState::done || queued->state == TaskState::dropped;
  });
  return queued->state == TaskState::done;
}

bool post_to_main(std::function<void()> task) { return enqueue(std::move(task)) != nullptr; }

void begin_main_loop() {
  Dispatch& d = dispatch();
  std::lock_guard lock(d.mutex);
  d.main_thread = std::this_thread::get_id();
  d.accepting = true;
}

void end_main_loop() {
  Dispatch& d = dispatch();
  std::list<std::shared_ptr<Task>> dropped;
  {
    std::lock_guard lock(d.mutex);
    d.accepting = false;
    for (const auto& task : d.queued) task->state = TaskState::dropped;
    dropped.swap(d.queued);
  }
  d.settled.notify_all();
  // The work of dropped tasks is released here, on the main thread, outside the lock.
  for (const auto& task : dropped) task->work = nullptr;
}

}  // namespace shell
