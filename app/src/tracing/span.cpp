/*
 * Carries a span from start to hand-over. Tracer::start_span picks the parent from the thread's
 * current context, asks the sampler, and gives the span a Recording unless it is dropped. The
 * setters change that Recording under its lock and do nothing without one. Ending the span
 * detaches the Recording, puts its events in order and passes the record to the provider if it is
 * sampled and the provider still exists.
 */
#include "tracing/span.hpp"

#include <algorithm>
#include <mutex>

#include "tracing/context.hpp"
#include "tracing/tracer_provider.hpp"

namespace wakemark::tracing {

// The mutable state of a recording span, behind a lock of its own: spans may be shared. Once
// the span has ended, `data` is handed on as the immutable shared record, in this same block.
struct Span::Recording {
  std::mutex lock;
  // Weak, so an open span does not keep the provider alive; if the provider is released first, the
  // record is discarded at the end.
  std::weak_ptr<const TracerProvider> provider;
  SpanLimits limits;
  FinishedSpan data;
  // At the event limit, data.events is a ring whose oldest entry is here.
  std::size_t oldest_event = 0;
};

Span::Span(SpanContext context, std::shared_ptr<Recording> recording)
    : context_(std::move(context)), recording_(std::move(recording)) {}

// Moving empties the source's recording_, so the source's destructor ends nothing.
Span::Span(Span&&) noexcept = default;

Span& Span::operator=(Span&& other) noexcept {
  if (this != &other) {
    // The span being overwritten is ended first; otherwise its record would be lost without
    // reaching the provider.
    end();
    context_ = std::move(other.context_);
    recording_ = std::move(other.recording_);
    ended_ = std::move(other.ended_);
  }
  return *this;
}

Span::~Span() {
  end();
}

bool Span::is_recording() const noexcept {
  return recording_ != nullptr;
}

void Span::set_attribute(KeyValue attribute) {
  if (!recording_) {
    return;
  }
  std::lock_guard guard(recording_->lock);
  auto& attributes = recording_->data.attributes;
  // The search comes before the limit check, so an existing key can still be updated when the span
  // is full.
  for (KeyValue& existing : attributes) {
    if (existing.key == attribute.key) {
      existing.value = std::move(attribute.value);
      return;
    }
  }
  if (attributes.size() >= recording_->limits.max_attributes_per_span) {
    ++recording_->data.dropped_attributes_count;
    return;
  }
  attributes.push_back(std::move(attribute));
}

void Span::set_status(Status status) {
  if (!recording_) {
    return;
  }
  std::lock_guard guard(recording_->lock);
  // Only a higher rank replaces the status: Ok is final, Error overrides Unset, and a second Error
  // leaves the first description in place.
  if (status.code > recording_->data.status.code) {
    if (status.code != Status::Code::Error) {
      status.description.clear();
    }
    recording_->data.status = std::move(status);
  }
}

void Span::add_event(std::string name, std::vector<KeyValue> attributes) {
  if (!recording_) {
    return;
  }
  // The time is read before taking the lock, so waiting for it does not delay the timestamp.
  Event event{std::move(name), now(), std::move(attributes), 0};
  std::lock_guard guard(recording_->lock);
  const std::uint32_t attribute_limit = recording_->limits.max_attributes_per_event;
  if (event.attributes.size() > attribute_limit) {
    event.dropped_attributes_count =
        static_cast<std::uint32_t>(event.attributes.size() - attribute_limit);
    event.attributes.resize(attribute_limit);
  }
  const std::uint32_t limit = recording_->limits.max_events_per_span;
  // A limit of 0 has to leave here, as the ring code below would index an empty vector and take a
  // remainder by zero.
  if (limit == 0) {
    ++recording_->data.dropped_events_count;
    return;
  }
  auto& events = recording_->data.events;
  if (events.size() < limit) {
    events.push_back(std::move(event));
    return;
  }
  // Full: the newest replaces the oldest (a limit lowered since cannot happen: it is fixed).
  std::size_t& oldest = recording_->oldest_event;
  // With a limit of 3 holding e0 e1 e2, e3 goes to index 0 and e4 to index 1, giving e3 e4 e2 with
  // the oldest at 2.
  events[oldest] = std::move(event);
  oldest = (oldest + 1) % events.size();
  ++recording_->data.dropped_events_count;
}

void Span::end(std::optional<SystemTime> end_time) {
  if (!recording_) {
    return;
  }
  // Taking the pointer out of the span makes a second end, including the destructor's, a no-op,
  // and later setter calls too.
  std::shared_ptr<Recording> recording = std::move(recording_);
  std::shared_ptr<const TracerProvider> provider;
  {
    std::lock_guard guard(recording->lock);
    FinishedSpan& data = recording->data;
    data.end_time = end_time ? *end_time : now();  // the clock is read only when needed
    auto& events = data.events;
    // Turns the ring back into time order: e3 e4 e2 with the oldest at 2 becomes e2 e3 e4. With
    // the oldest at 0 nothing moves.
    std::rotate(events.begin(),
                events.begin() + static_cast<std::ptrdiff_t>(recording->oldest_event),
                events.end());
    provider = recording->provider.lock();
  }
  // Runs after the lock is released, so processors are not called while it is held; the local
  // provider handle keeps the provider alive during the dispatch.
  if (provider && recording->data.context.is_sampled()) {
    FinishedSpan* data = &recording->data;
    // The aliasing constructor points at data but shares ownership of the whole Recording, so the
    // record is neither copied nor allocated again. The address is taken beforehand because
    // recording is moved from here.
    ended_ = SharedSpan(std::move(recording), data);
    provider->dispatch_end(ended_);
  }
}

Span Tracer::start_span(std::string name, SpanStartOptions options) const {
  const std::shared_ptr<const TracerProvider> provider = provider_.lock();
  if (!provider) {
    return Span();
  }
  const TraceConfig& config = provider->config();
  const Context current = Context::current();
  // An invalid current span counts as no parent, so the new span becomes a root with a fresh trace
  // id.
  const std::optional<SpanContext> parent =
      current.span() && current.span()->is_valid() ? current.span() : std::nullopt;
  const SpanKind kind = options.kind.value_or(SpanKind::Internal);

  SpanContext context;
  context.trace_id = parent ? parent->trace_id : config.id_generator.new_trace_id();
  context.span_id = config.id_generator.new_span_id();
  if (parent) {
    context.trace_state = parent->trace_state;
  }
  const SamplingDecision decision =
      config.sampler->should_sample(parent, context.trace_id, name, kind);
  if (decision == SamplingDecision::RecordAndSample) {
    context.trace_flags = TRACE_FLAG_SAMPLED;
  }
  if (decision == SamplingDecision::Drop) {
    // A dropped span still carries its ids and trace state, so it can serve as a parent, but it
    // records nothing and ends without a dispatch.
    return Span(std::move(context), nullptr);
  }

  auto recording = std::make_shared<Span::Recording>();
  recording->provider = provider_;
  recording->limits = config.span_limits;
  FinishedSpan& data = recording->data;
  // Copied, not moved, as the context is still needed for dispatch_start and for the span itself.
  data.context = context;
  data.parent_span_id = parent ? parent->span_id : INVALID_SPAN_ID;
  data.kind = kind;
  data.name = std::move(name);
  data.start_time = options.start_time ? *options.start_time : now();
  data.resource = config.resource;
  data.scope = scope_;
  provider->dispatch_start(context);
  return Span(std::move(context), std::move(recording));
}

}  // namespace wakemark::tracing
