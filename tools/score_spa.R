# The saddle-point p-value of the score test, from its formulas (sourced by score_fixture.R
# and score_report_rows.R): the cumulant generating function of S = g~'(y - mu) under
# y_i ~ Bernoulli(mu_i), K(t) = sum log(1 - mu_i + mu_i exp(t g~_i)) - t sum mu_i g~_i (plus
# rest t^2 / 2, the normal term of the persons left out by fastSPA), the root of K'(t) = q
# by uniroot, Barndorff-Nielsen's w + log(v / w) / w and pnorm on the log scale.

# The two-sided saddle-point -log10 p of score s with adjusted dosages gt, null means mu and,
# for fastSPA, the variance of the normal term of the persons left out.
spa <- function(s, gt, mu, rest = 0) {
  K <- function(t) sum(log1p(mu * expm1(t * gt)) - t * mu * gt) + rest * t^2 / 2
  K1 <- function(t) {
    p <- plogis(qlogis(mu) + t * gt)
    sum(gt * (p - mu)) + rest * t
  }
  K2 <- function(t) {
    p <- plogis(qlogis(mu) + t * gt)
    sum(gt^2 * p * (1 - p)) + rest
  }
  # NA where K'(t) = q has no root (q at or beyond the range of S).
  logtail <- function(q) {
    if (rest == 0) {
      range <- c(sum(pmin(gt * (1 - mu), -gt * mu)), sum(pmax(gt * (1 - mu), -gt * mu)))
      margin <- 1e-9 * diff(range)
      if (q <= range[1] + margin || q >= range[2] - margin) return(NA)
    }
    lim <- 1
    while (K1(sign(q) * lim) * sign(q) < abs(q)) lim <- lim * 2
    zeta <- uniroot(function(t) K1(t) - q, sort(c(0, sign(q) * lim)), tol = 1e-14,
                    maxiter = 10000)$root
    w <- sign(zeta) * sqrt(2 * (zeta * q - K(zeta)))
    v <- zeta * sqrt(K2(zeta))
    x <- w + log(v / w) / w
    if (q > 0) pnorm(x, lower.tail = FALSE, log.p = TRUE) else pnorm(x, log.p = TRUE)
  }
  a <- logtail(abs(s))
  b <- logtail(-abs(s))
  hi <- max(a, b)
  -(hi + log1p(exp(min(a, b) - hi))) / log(10)
}

