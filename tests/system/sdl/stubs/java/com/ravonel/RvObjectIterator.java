package com.ravonel;

public class RvObjectIterator<E> {
}
