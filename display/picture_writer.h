// Pictures are encoded and written on a thread of their own, after the screen has been given back:
// a slow or stuck disk never holds up a key or a redraw.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "display/picture_file.h"

struct picture_order {
    std::string path;
    picture_format format = picture_format::bmp;
    picture copy;
    // Told on the writer's thread after each save, in the order of the saves; may be empty.
    std::function<void(bool saved, int error)> report;
};

// Hands the picture over and returns at once. A picture for the same path that is still waiting
// is dropped for this newer one; one being written is finished first. Bitmaps are made and freed
// on the thread that calls this (the main thread): the library's bitmap bookkeeping has no lock.
void write_picture_later(picture_order order);

// Why a kind of picture ("hard copy", "snapshot") cannot be written, for those that show the
// station's health: noted by the reports on the writer's thread, "" once one of that kind is
// written again.
void note_picture_trouble(const std::string &kind, const std::string &trouble);
// Each kind's trouble, "; " between them; "" while every kind is written. From any thread.
std::string picture_troubles();

// Waits until every picture handed over is written, at most that long; false when one is still
// being written (a stuck disk).
bool wait_for_pictures(std::chrono::milliseconds longest);

// The station's end: every picture handed over is written, at most that long, and the writer's
// thread ends; false when one is still being written, and the thread is left to finish it. The
// writer does not start again.
bool finish_pictures(std::chrono::milliseconds longest);
