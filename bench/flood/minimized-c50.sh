# Sourced by the flood scripts that compare variants of one build under an open-loop flood at
# concurrency 50: flood [OPTIONS] runs flood_bench of $build against $build with the window
# minimised and the events file on, $count connections.
flood() {
    "$build/bench/flood/flood_bench" --build "$build" --window minimized --sinks on "$@" \
        --concurrency 50 --count "$count"
}
