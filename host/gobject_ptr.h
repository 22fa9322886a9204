#pragma once
// Owners of GLib, GObject and WebKit references, so that no function has to
// pair a reference with an unref by hand on every path.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace host {

// One strong reference to a GObject (or anything unref'd with g_object_unref).
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller already owns ("transfer full").
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own to an object borrowed from elsewhere.
  static GObjectPtr retain(T* object) {
    if (object) g_object_ref(object);
    return GObjectPtr(object);
  }
  // A new object with a floating reference (GInitiallyUnowned) is sunk.
  static GObjectPtr sink(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() { GObjectPtr().swap_with(*this); }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  void swap_with(GObjectPtr& other) noexcept { std::swap(object_, other.object_); }
  T* object_ = nullptr;
};

// A reference-counted boxed value with its own ref and unref functions.
template <class T, T* (*Ref)(T*), void (*Unref)(T*)>
class BoxedPtr {
 public:
  BoxedPtr() = default;
  static BoxedPtr retain(T* value) { return BoxedPtr(value ? Ref(value) : nullptr); }
  static BoxedPtr adopt(T* value) { return BoxedPtr(value); }

  BoxedPtr(const BoxedPtr& other) : value_(other.value_ ? Ref(other.value_) : nullptr) {}
  BoxedPtr(BoxedPtr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  BoxedPtr& operator=(BoxedPtr other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~BoxedPtr() {
    if (value_) Unref(value_);
  }

  T* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  explicit BoxedPtr(T* value) : value_(value) {}
  T* value_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
// A string or block from g_malloc, released with g_free.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// A GVariant reference; retain() sinks a floating one (a value just built).
using VariantPtr = BoxedPtr<GVariant, g_variant_ref_sink, g_variant_unref>;

using BytesPtr = BoxedPtr<GBytes, g_bytes_ref, g_bytes_unref>;

struct VariantIterDeleter {
  void operator()(GVariantIter* iter) const { g_variant_iter_free(iter); }
};
// An iterator that g_variant_get made for an array ("a..." read as "a...").
using VariantIterPtr = std::unique_ptr<GVariantIter, VariantIterDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace host
