// The QR sampler tests' rendering support: zint symbols rendered with the
// exact module geometry of their placement.
#include "../qrsample/qrsample_support.cpp"
