#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf::drawing {

/// The points of a mark: a list of points that copies share until one of them changes. A notebook's marks are
/// held by the page catalog and again by the drawing store, and are copied for every projection, archive and
/// painter; the points, most of a mark's bytes, are then kept once.
///
/// Reading never copies. Every change first makes the list the only holder of its points, so a change is never
/// seen through another copy; copies may cross threads, as the list's sharing is that of `std::shared_ptr`.
/// Iterators and references stay valid as they would in a `std::vector` only until the next change.
class PointList {
 public:
  using value_type = Point;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const Point&;
  using const_reference = const Point&;
  using pointer = const Point*;
  using const_pointer = const Point*;
  using iterator = const Point*;
  using const_iterator = const Point*;

  PointList() noexcept = default;
  PointList(const std::vector<Point>& points) { adopt(std::vector<Point>(points)); }
  PointList(std::vector<Point>&& points) { adopt(std::move(points)); }
  PointList(std::initializer_list<Point> points) { adopt(std::vector<Point>(points)); }
  template <std::input_iterator Iterator>
  PointList(Iterator first, Iterator last) {
    adopt(std::vector<Point>(first, last));
  }
  // A copy reports the capacity that a copied vector would have: its size. An assignment keeps the capacity
  // reported before when that holds the new points, as a vector's does.
  PointList(const PointList& other) : points_(other.points_), capacity_(other.size()), owned_(false) {}
  PointList(PointList&& other) noexcept
      : points_(std::move(other.points_)), capacity_(other.capacity_), owned_(other.owned_) {
    other.forget();
  }
  PointList& operator=(const PointList& other) {
    if (this == &other) return *this;
    const std::size_t capacity = std::max(this->capacity(), other.size());
    points_ = other.points_;
    capacity_ = capacity;
    owned_ = false;
    return *this;
  }
  PointList& operator=(PointList&& other) noexcept {
    if (this == &other) return *this;
    points_ = std::move(other.points_);
    capacity_ = other.capacity_;
    owned_ = other.owned_;
    other.forget();
    return *this;
  }
  PointList& operator=(const std::vector<Point>& points) {
    std::vector<Point> copy;
    copy.reserve(std::max(capacity(), points.size()));
    copy.assign(points.begin(), points.end());
    points_.reset();
    adopt(std::move(copy));
    return *this;
  }
  PointList& operator=(std::vector<Point>&& points) {
    points_.reset();
    adopt(std::move(points));
    return *this;
  }
  PointList& operator=(std::initializer_list<Point> points) { return *this = std::vector<Point>(points); }

  // Reading.
  const std::vector<Point>& vector() const { return points_ ? *points_ : nothing(); }
  operator const std::vector<Point>&() const { return vector(); }
  const Point* data() const { return vector().data(); }
  const Point* begin() const { return data(); }
  const Point* end() const { return data() + size(); }
  std::size_t size() const { return points_ ? points_->size() : 0; }
  /// The capacity that the list would have as a vector of its own, whether or not it shares its points.
  std::size_t capacity() const { return owned_ && points_ ? points_->capacity() : capacity_; }
  bool empty() const { return size() == 0; }
  const Point& operator[](std::size_t i) const { return (*points_)[i]; }
  const Point& at(std::size_t i) const { return vector().at(i); }
  const Point& front() const { return points_->front(); }
  const Point& back() const { return points_->back(); }
  /// Whether this list and `other` hold the very same points, not only equal ones.
  bool sharesWith(const PointList& other) const { return points_ && points_ == other.points_; }
  /// Whether the two lists hold the same points bit for bit (so that either may stand for the other).
  bool sameBits(const PointList& other) const {
    if (points_ == other.points_) return true;
    return size() == other.size() && (empty() || std::memcmp(data(), other.data(), size() * sizeof(Point)) == 0);
  }
  /// Takes the points of `other`, which must be the same bit for bit, to keep one copy of them; the reported
  /// capacity stays this list's.
  void shareFrom(const PointList& other) {
    const std::size_t capacity = this->capacity();
    points_ = other.points_;
    capacity_ = capacity;
    owned_ = false;
  }

  // Changing.
  /// The points to change in place, no longer shared with any copy, at the capacity that the list reports.
  std::vector<Point>& edit() {
    const std::size_t capacity = this->capacity();
    if (!points_ || points_.use_count() != 1 || points_->capacity() != capacity) {
      auto own = std::make_shared<std::vector<Point>>();
      own->reserve(capacity);
      if (points_) own->assign(points_->begin(), points_->end());
      points_ = std::move(own);
    }
    owned_ = true;
    return *points_;
  }
  void push_back(Point point) { edit().push_back(point); }
  template <typename... Args>
  Point& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() { edit().pop_back(); }
  /// Empties the list; like a vector's, its capacity stays.
  void clear() {
    if (owned_ && points_ && points_.use_count() == 1) {
      points_->clear();
      return;
    }
    capacity_ = capacity();
    points_.reset();
    owned_ = false;
  }
  void reserve(std::size_t count) { edit().reserve(count); }
  void resize(std::size_t count) { edit().resize(count); }
  void resize(std::size_t count, Point point) { edit().resize(count, point); }
  template <std::input_iterator Iterator>
  void assign(Iterator first, Iterator last) {
    edit().assign(first, last);
  }
  void assign(std::size_t count, Point point) { edit().assign(count, point); }
  /// Inserts before `position`, an iterator of this list.
  template <std::input_iterator Iterator>
  void insert(const Point* position, Iterator first, Iterator last) {
    const std::size_t at = static_cast<std::size_t>(position - begin());
    std::vector<Point>& points = edit();
    points.insert(points.begin() + static_cast<difference_type>(at), first, last);
  }
  void insert(const Point* position, std::initializer_list<Point> points) {
    insert(position, points.begin(), points.end());
  }
  void insert(const Point* position, Point point) {
    const std::size_t at = static_cast<std::size_t>(position - begin());
    std::vector<Point>& points = edit();
    points.insert(points.begin() + static_cast<difference_type>(at), point);
  }
  void erase(const Point* first, const Point* last) {
    const std::size_t from = static_cast<std::size_t>(first - begin());
    const std::size_t to = static_cast<std::size_t>(last - begin());
    std::vector<Point>& points = edit();
    points.erase(points.begin() + static_cast<difference_type>(from),
                 points.begin() + static_cast<difference_type>(to));
  }
  void erase(const Point* position) { erase(position, position + 1); }

 private:
  static const std::vector<Point>& nothing() {
    static const std::vector<Point> none;
    return none;
  }
  void adopt(std::vector<Point>&& points) {
    capacity_ = points.capacity();
    owned_ = true;
    if (points.capacity() != 0) points_ = std::make_shared<std::vector<Point>>(std::move(points));
  }
  void forget() noexcept {
    points_.reset();
    capacity_ = 0;
    owned_ = true;
  }

  std::shared_ptr<std::vector<Point>> points_;
  // The capacity reported while the points are not the list's own vector (shared, or taken from a copy); when
  // `owned_`, the vector's own capacity is the list's.
  std::size_t capacity_ = 0;
  bool owned_ = true;
};

}  // namespace tolvo_pdf::drawing
